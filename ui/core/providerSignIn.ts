// The identity provider's browser sign-in library, loaded from the provider's accounts host.
import { settings } from './settings';

export interface ProviderCredential {
  credential?: string;
}

interface ProviderIdentity {
  initialize(config: { client_id: string; callback: (answer: ProviderCredential) => void }): void;
  renderButton(parent: HTMLElement, options: Record<string, string>): void;
}

declare global {
  interface Window {
    google?: { accounts?: { id?: ProviderIdentity } };
  }
}

let loading: Promise<ProviderIdentity> | undefined;

/** Loads the library once; rejects when its script cannot load. */
export function loadProviderIdentity(): Promise<ProviderIdentity> {
  loading ??= new Promise<ProviderIdentity>((resolve, reject) => {
    const script = document.createElement('script');
    script.src = new URL('/gsi/client', settings().googleAccountsUrl).href;
    script.async = true;
    script.onload = () => {
      const id = window.google?.accounts?.id;
      if (id) resolve(id);
      else reject(new Error('sign-in library missing'));
    };
    script.onerror = () => reject(new Error('sign-in library did not load'));
    document.head.append(script);
  }).catch((error: unknown) => {
    loading = undefined;
    throw error;
  });
  return loading;
}
